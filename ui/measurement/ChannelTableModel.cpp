/*
 * Presents the output channels as a three-column Qt table model: views read it through data() and
 * flags() and write to it through setData(). The model holds only a reference to the controller's
 * channel vector, so a change to that vector must be followed by reload(); rows map by index to
 * the vector's entries. Whether a channel is measured, as isMeasured() decides, sets the status
 * icon, the check state and whether the check box is enabled. A check-box click is not stored
 * here: setData() hands the row to the displayChannel callback and then reports the cell changed.
 */
#include "ui/measurement/ChannelTableModel.h"

#include "audio/MacChannel.h"
#include "control/MacMeasurement.h"
#include "ui/UiImages.h"

ChannelTableModel::ChannelTableModel(const std::vector<MacChannel*>& channels,
                                     std::function<void(int row)> displayChannel, QObject* parent)
    : QAbstractTableModel(parent), rOutputChannels(channels), mDisplayChannel(std::move(displayChannel)),
      mChecked(LoadUiIcon(QStringLiteral("Checkbox_Checked.png"))),
      mUnchecked(LoadUiIcon(QStringLiteral("Checkbox_Unchecked.png"))) {}

// True only for a channel whose current measurement exists and is complete; a null channel, which
// channelAtRow gives for a row out of range, counts as unmeasured.
bool ChannelTableModel::isMeasured(const MacChannel* channel) {
    const MacMeasurement* measurement = channel ? channel->currentMeasurement() : nullptr;
    return measurement && measurement->isMeasurementComplete();
}

MacChannel* ChannelTableModel::channelAtRow(int row) const {
    // The negative test comes first, so the size_t cast never turns -1 into a huge index that
    // would pass the size test.
    return row >= 0 && size_t(row) < rOutputChannels.size() ? rOutputChannels[size_t(row)] : nullptr;
}

QString ChannelTableModel::tableViewEntryForColumn(const QString& identifier, int row) const {
    const MacChannel* channel = channelAtRow(row);
    if (!channel)
        return {};
    const bool measured = isMeasured(channel);
    if (identifier == QLatin1String("channelName"))
        return QString::fromStdString(channel->name());
    if (identifier == QLatin1String("channelStatus"))
        return measured ? QStringLiteral("Checkbox_Checked.png") : QStringLiteral("Checkbox_Unchecked.png");
    if (identifier == QLatin1String("showGraph"))
        return !measured ? QStringLiteral("disabled")
                         : (channel->visible() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    return {};
}

// An empty reset: the data lives in the referenced vector, so signalling a reset is what makes
// views re-read the row count and every cell after the vector changed.
void ChannelTableModel::reload() {
    beginResetModel();
    endResetModel();
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rOutputChannels.size());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const {
    const MacChannel* channel = channelAtRow(index.row());
    if (!channel)
        return {};
    const bool measured = isMeasured(channel);
    switch (index.column()) {
    case kChannelName:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(channel->name());
        break;
    case kChannelStatus:
        if (role == Qt::DecorationRole)
            return measured ? mChecked : mUnchecked;
        break;
    case kShowGraph:
        if (role == Qt::CheckStateRole)
            return measured && channel->visible() ? Qt::Checked : Qt::Unchecked;
        break;
    default:
        break;
    }
    return {};
}

bool ChannelTableModel::setData(const QModelIndex& index, const QVariant&, int role) {
    // The value passed in is ignored: each accepted click toggles the channel through the callback
    // rather than setting the state the view asked for.
    if (role != Qt::CheckStateRole || index.column() != kShowGraph || !isMeasured(channelAtRow(index.row())))
        return false;
    mDisplayChannel(index.row());
    // Sent after the callback has flipped visibility, so the view re-reads the new check state
    // from the channel.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ChannelTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == kShowGraph) {
        flags |= Qt::ItemIsUserCheckable;
        if (!isMeasured(channelAtRow(index.row())))
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <vector>

class MacChannel;

// The channel table of the measurement tab over the output channels: the
// name, an image that tells measured from unmeasured, and a check box that
// shows the channel in the graph (enabled only when it is measured).
class ChannelTableModel : public QAbstractTableModel {
public:
    enum Column { kChannelName = 0, kChannelStatus = 1, kShowGraph = 2 };

    // channels must outlive the model; displayChannel is told of a click on a row's check box.
    ChannelTableModel(const std::vector<MacChannel*>& channels, std::function<void(int row)> displayChannel,
                      QObject* parent);

    static bool isMeasured(const MacChannel* channel);
    // The value of a column by its identifier: "channelName", "channelStatus" (the image's
    // name) or "showGraph" ("checked", "unchecked", "disabled").
    QString tableViewEntryForColumn(const QString& identifier, int row) const;
    MacChannel* channelAtRow(int row) const;
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<MacChannel*>& rOutputChannels;
    std::function<void(int row)> mDisplayChannel;
    QIcon mChecked;
    QIcon mUnchecked;
};

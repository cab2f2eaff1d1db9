/*
 * Presents the Engine's input or output device list as a flat three-column table, read live from
 * the Engine: row n is list entry n, and each cell's text comes from tableViewEntryForColumn by
 * column identifier. Nothing is cached, so reload() only signals a reset, and views query the rows
 * again.
 */
#include "ui/devices/DeviceTableModel.h"

#include "engine/Engine.h"

#include <QLocale>

DeviceTableModel::DeviceTableModel(Engine& engine, int section, QObject* parent)
    : QAbstractTableModel(parent), rEngine(engine), mSection(section) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // Section 1 reads the inputs; any other section value reads the outputs.
    return int(mSection == 1 ? rEngine.inputDevices().size() : rEngine.outputDevices().size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(std::size(kColumnIdentifiers));
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    // Screen readers get the same text as the display.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return tableViewEntryForColumn(kColumnIdentifiers[index.column()], index.row());
    return {};
}

QVariant DeviceTableModel::headerData(int column, Qt::Orientation orientation, int role) const {
    // The table's label above it names the list; the columns speak for themselves.
    if (orientation != Qt::Horizontal || role != Qt::AccessibleTextRole || column >= columnCount())
        return {};
    return QString::fromLatin1(kColumnIdentifiers[column]);
}

void DeviceTableModel::reload() {
    beginResetModel();
    endResetModel();
}

MacDevice* DeviceTableModel::deviceAtRow(int row) const {
    const MacDeviceList& devices = mSection == 1 ? rEngine.inputDevices() : rEngine.outputDevices();
    // Both ends are guarded, so -1 or a row past the list gives null instead of indexing.
    if (row < 0 || size_t(row) >= devices.size())
        return nullptr;
    return devices[size_t(row)].get();
}

int DeviceTableModel::rowOfDevice(const MacDevice* device) const {
    // A linear scan comparing pointers; a null device matches no row, so the result is -1.
    for (int row = 0; row < rowCount(); ++row)
        if (device && deviceAtRow(row) == device)
            return row;
    return -1;
}

QString DeviceTableModel::tableViewEntryForColumn(const QString& identifier, int row) const {
    const MacDevice* device = deviceAtRow(row);
    if (!device)
        return {};
    if (identifier == QLatin1String("deviceName"))
        return QString::fromStdString(device->name());
    if (identifier == QLatin1String("sampleRate"))
        return sampleRateText(device->nominalSampleRate());
    if (identifier == QLatin1String("transportType"))
        return QString::fromStdString(device->transportTypeAsString());
    return {};
}

QString DeviceTableModel::sampleRateText(double sampleRate) {
    // Divides by 1000 and prints the shortest decimal that reads back exactly: 48000 gives "48
    // kHz" and 44100 gives "44.1 kHz".
    return QString::number(sampleRate / 1000.0, 'g', QLocale::FloatingPointShortest) + " kHz";
}

#pragma once

#include <QAbstractTableModel>
#include <QString>

class Engine;
class MacDevice;

// The Engine's input (section 1) or output (section 2) devices, one row each:
// name, rate ("48 kHz", "44.1 kHz") and transport. The lists belong to the
// Engine; reload() after they change.
class DeviceTableModel : public QAbstractTableModel {
public:
    static constexpr const char* kColumnIdentifiers[] = {"deviceName", "sampleRate", "transportType"};

    DeviceTableModel(Engine& engine, int section, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int column, Qt::Orientation orientation, int role) const override;

    void reload();
    MacDevice* deviceAtRow(int row) const;
    // -1 when the device is not in the list.
    int rowOfDevice(const MacDevice* device) const;
    // The text of a cell by column identifier; empty for an unknown column or row.
    QString tableViewEntryForColumn(const QString& identifier, int row) const;
    // The rate in kHz in its shortest decimal form: "44.1 kHz".
    static QString sampleRateText(double sampleRate);

private:
    Engine& rEngine;
    int mSection;
};

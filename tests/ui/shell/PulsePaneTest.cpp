// roomfit's device panes on a private sound server (scripts/with-sound-server):
// the server's null sinks and their monitors, and a sink loaded and unloaded
// while the window is open.
#include "audio/platform/AudioSystem.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/ui/shell/SoundServerApplication.h"
#include "ui/Application.h"
#include "ui/MainWindowController.h"
#include "ui/devices/InputTabController.h"
#include "ui/devices/OutputTabController.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using roomfit::test::RunEventsUntil;

// Runs pactl against the server named by the environment and returns its trimmed standard output.
// For load-module that output is the new module's index, which unload-module takes back.
QString Pactl(const QStringList& arguments) {
    QProcess pactl;
    pactl.start("pactl", arguments);
    pactl.waitForFinished(10000);
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

// Device names as the pane shows them, one per table row, in row order.
QStringList Names(const DeviceTabController& pane) {
    QStringList names;
    for (int row = 0; row < pane.numberOfRowsInTableView(); ++row)
        names << pane.tableViewEntryForColumn("deviceName", row);
    return names;
}

TEST(PulsePanes, ListTheServersDevicesAndFollowThem) {
    roomfit::test::SoundServerApplication roomfit;
    ASSERT_NE(roomfit.application(), nullptr) << roomfit.error();
    Application& application = *roomfit.application();
    const OutputTabController& outputs = *application.mainWindowController().outputTabController();
    const InputTabController& inputs = *application.mainWindowController().inputTabController();

    EXPECT_TRUE(Names(outputs).contains("Speakers")) << Names(outputs).join(", ").toStdString();
    EXPECT_TRUE(Names(outputs).contains("Octo"));
    // A null sink's monitor appears as an input whose name only contains the sink's name, so a
    // substring filter is used here.
    EXPECT_FALSE(Names(inputs).filter("Speakers").isEmpty()) << Names(inputs).join(", ").toStdString();
    // Row count before the hotplug. After the unload the pane must come back to exactly this.
    const int rows = outputs.numberOfRowsInTableView();

    const QString module = Pactl({"load-module", "module-null-sink", "sink_name=RoomfitHotplug",
                                  "sink_properties=device.description=RoomfitHotplug"});
    // An empty reply means the module did not load, so nothing below could be observed.
    ASSERT_FALSE(module.isEmpty());
    // The pane must show the new sink from server events alone while the event loop runs, for up
    // to 10 s, with no reload.
    EXPECT_TRUE(RunEventsUntil([&] { return Names(outputs).contains("RoomfitHotplug"); }, 10000));
    EXPECT_GT(outputs.numberOfRowsInTableView(), rows);
    // Unloading by the index that load-module printed removes only the sink added above.
    Pactl({"unload-module", module});
    EXPECT_TRUE(RunEventsUntil([&] { return !Names(outputs).contains("RoomfitHotplug"); }, 10000));
    EXPECT_EQ(outputs.numberOfRowsInTableView(), rows);
}

} // namespace

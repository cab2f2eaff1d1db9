// roomfit as a program: its options and a sound server that is not there.
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// ROOMFIT_BINARY_DIR is spliced in as a string literal, and adjacent literals join, so this names
// the built program inside the build tree.
const QString kProgram = ROOMFIT_BINARY_DIR "/bin/roomfit";

TEST(ProgramEntry, HelpAndVersionNeedNoDisplay) {
    for (const char* option : {"--help", "--version"}) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With both display variables gone, the forced xcb platform has nothing to connect to. A
        // zero exit therefore shows that both options are answered without starting the GUI.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb"); // would fail if a QApplication were made
        program.setProcessEnvironment(environment);
        program.start(kProgram, {option});
        ASSERT_TRUE(program.waitForFinished(10000)) << option;
        EXPECT_EQ(program.exitCode(), 0) << option;
        // --help must open with the usage line. --version must open with the program's name
        // followed by a space.
        EXPECT_TRUE(program.readAllStandardOutput().startsWith(
            std::string(option) == "--help" ? "Usage: roomfit" : "roomfit "))
            << option;
    }
}

TEST(ProgramEntry, AnUnreachableSoundServerIsSaidAndFails) {
    roomfit::test::TempDir runtime;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ROOMFIT_AUDIO", "pulse");
    // The socket path names a file in a fresh, empty folder, so the connection cannot succeed. The
    // runtime paths point there too, so no real server's files are found.
    environment.insert("PULSE_SERVER", QString::fromStdString("unix:" + runtime.file("no-server")));
    environment.insert("PULSE_RUNTIME_PATH", QString::fromStdString(runtime.path().string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForFinished(10000));
    // The clock starts before the process does, so process start-up counts toward the 10 s limit
    // as well.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_NE(program.exitCode(), 0);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    // The message must name the problem and also point at the virtual backend as the way out.
    EXPECT_TRUE(error.contains("sound server")) << error.toStdString();
    EXPECT_TRUE(error.contains("ROOMFIT_AUDIO=virtual")) << error.toStdString();
}

} // namespace

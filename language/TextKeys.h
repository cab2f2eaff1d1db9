#pragma once

#include <array>

// Every key of a short text that the user interface and the Engine ask for;
// each language's "strings.plist" holds them all.
inline constexpr std::array kStringKeys = {
    // main window and agreement sheet
    "AGREE", "CANCEL", "TAB_MEASUREMENTGUIDE", "TAB_OUTPUT", "TAB_MEASUREMENT", "TAB_PLAYER", "TAB_ABOUT",
    "WELCOME_TITLE", "WELCOME_ACCEPT_LICENSE",
    // device panes
    "OUTPUT_TEXT01", "OUTPUT_DEVICE", "INPUT_TEXT01", "INPUT_TEXT02", "INPUT_LABEL_MIN", "INPUT_LABEL_MAX",
    "INPUT_DEVICE", "OUTPUT_BUTTON_TESTSIGNAL", "OUTPUT_CHANGE_DEVICE_TEXT", "OUTPUT_CHANGE_DEVICE_CONFIRM",
    // measurement tab
    "MEASUREMENT_TEXT01", "MEASUREMENT_LABEL_INPUTCHANNEL", "MEASUREMENT_BUTTON_START_TESTSIGNAL",
    "MEASUREMENT_BUTTON_STOP_TESTSIGNAL", "MEASUREMENT_BUTTON_SAVEFILTERS", "MEASUREMENT_TEXT_SAVEFILTERS",
    "MEASUREMENT_BUTTON_START_MEASUREMENT", "MEASUREMENT_BUTTON_STOP_MEASUREMENT",
    "MEASUREMENT_BUTTON_MEASURECHANNEL", "MEASUREMENT_BUTTON_CLOSE", "MEASUREMENT_BUTTON_CANCEL_CALCULATION",
    "MEASUREMENT_BUTTON_CLEAR_CONFIRMATION", "MEASUREMENT_TEXTFIELD_CLEAR_CONFIRMATION_TEXT",
    "MEASUREMENT_CONFIRMATION", "MEASUREMENT_TOO_NOISY_DIALOG",
    // messages of the Engine's filter saving and measuring
    "MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED", "GENERAL_ERROR", "MEASUREMENT_ERROR_RECORDING_INTERRUPTED",
    // closing the window while work runs
    "QUIT_WHILE_WORKING_TEXT", "QUIT_STOP_AND_QUIT", "QUIT_KEEP_WORKING",
    // player tab
    "PLAYER_CHOOSE_MEDIA_FILE", "PLAYER_PLAY", "PLAYER_STOP", "PLAYER_NOFILTER", "PLAYER_FILTER",
    "PLAYER_VOLUME", "PLAYER_BALANCE", "PLAYER_NO_CHANNEL", "PLAYER_LEFT_SIGNAL", "PLAYER_RIGHT_SIGNAL",
    "PLAYER_DROP_HINT", "PLAYER_OUTPUT_LEVEL", "PLAYER_POSITION", "PLAYER_AUDIO_FILES",
    // player tab: why a file does not play
    "PLAYER_ERROR_FILE_UNREADABLE", "PLAYER_ERROR_NOT_DECODABLE", "PLAYER_ERROR_OUTPUT_FAILED",
    "PLAYER_ERROR_OUTPUT_LOST"};

// The rich-text pages of a language folder and their keys, in reading order.
struct RichTextPage {
    const char* file;
    const char* key;
};
inline constexpr std::array kRichTextPages = {
    RichTextPage{"welcome.rtf", "WELCOME_TEXT"},
    RichTextPage{"requirements.rtf", "REQUIREMENTS_TEXT"},
    RichTextPage{"overview.rtf", "OVERVIEW_TEXT"},
    RichTextPage{"measurementguide.rtf", "MEASUREMENTGUIDE_TEXT"},
    RichTextPage{"player.rtf", "PLAYER_TEXT"},
    RichTextPage{"about.rtf", "ABOUT_TEXT"},
    RichTextPage{"license.rtf", "LICENSE_TEXT"},
};

inline constexpr const char* kStringsFileName = "strings.plist";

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
    // measurement sheet, save confirmation and graph options
    "MEASUREMENT_SHEET_TEXT", "MEASUREMENT_LABEL_VOLUME", "MEASUREMENT_LABEL_LEVEL",
    "MEASUREMENT_LABEL_RECORDING", "MEASUREMENT_INPUT_FULL_SCALE", "MEASUREMENT_BUTTON_REMEASURE",
    "MEASUREMENT_SAVE_CONFIRMATION_TEXT01", "MEASUREMENT_SAVE_CONFIRMATION_TEXT02",
    "MEASUREMENT_BUTTON_SAVE_CONFIRMATION", "MEASUREMENT_SHOW_RESPONSES", "MEASUREMENT_SHOW_GHOSTS",
    "MEASUREMENT_SHOW_FILTERS", "MEASUREMENT_SHOW_FILLS",
    // messages of the Engine's filter saving and measuring
    "MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED", "GENERAL_ERROR", "MEASUREMENT_ERROR_RECORDING_INTERRUPTED",
    // closing the window while work runs
    "QUIT_WHILE_WORKING_TEXT", "QUIT_STOP_AND_QUIT", "QUIT_KEEP_WORKING",
    // player tab
    "PLAYER_CHOOSE_MEDIA_FILE", "PLAYER_PLAY", "PLAYER_STOP", "PLAYER_NOFILTER", "PLAYER_FILTER",
    "PLAYER_VOLUME", "PLAYER_BALANCE", "PLAYER_NO_CHANNEL"};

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

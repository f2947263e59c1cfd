#pragma once

// Numbers of the program's resources: dialog templates, icons, controls and commands.

constexpr int IDC_STATIC = -1; // a control no code refers to

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The About item of the main dialog's system menu.
constexpr int IDM_ABOUTBOX = 16;

constexpr int IDD_TESSORA_DIALOG = 102;
constexpr int IDD_NEWFILENAME_DIALOG = 129;
constexpr int IDD_OUTPUT_DIALOG = 134;

constexpr int IDR_MAINFRAME = 128;
constexpr int IDI_OUTPUT = 135; // the result window's icon

// Main dialog.
constexpr int IDC_SOURCE_LIST = 1000;
constexpr int IDC_BROWSE = 1003;
constexpr int IDC_SETTINGS = 1004;
constexpr int IDC_EXECUTE = 1005;
constexpr int IDC_RESULT = 1006;
constexpr int IDC_ADD = 1007;
constexpr int IDC_DELETE = 1008;
constexpr int IDC_DEST_LABEL = 1013;
constexpr int IDC_HELP_BUTTON = 1016;
constexpr int IDC_DEST_COMBO = 1032;
constexpr int IDC_FILE_COUNT = 1036;

// File name conflict dialog.
constexpr int IDC_NEW_NAME = 1001;
constexpr int IDC_OVERWRITE = 1010;
constexpr int IDC_SKIP = 1011;
constexpr int IDC_RENAME = 1012;
constexpr int IDC_CONFLICT_MESSAGE = 1014;

// Result window.
constexpr int IDC_OUTPUT_EDIT = 1034;

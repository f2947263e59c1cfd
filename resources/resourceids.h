#pragma once

// Numbers of the program's resources: dialog templates, icons, controls and commands.

constexpr int IDC_STATIC = -1; // a control no code refers to

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The About item of the main dialog's system menu.
constexpr int IDM_ABOUTBOX = 16;

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_TESSORA_DIALOG = 102;
constexpr int IDD_NEWFILENAME_DIALOG = 129;
constexpr int IDD_ARCLIBSET_DIALOG = 130;
constexpr int IDD_OUTPUT_DIALOG = 134;
constexpr int IDD_PROGRESS_DIALOG = 140;

constexpr int IDR_MAINFRAME = 128;
// The placeholder menus of the library settings dialog: EXTRACT, then ARCHIVE.
constexpr int IDR_CMDLINE_MENU = 132;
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

// Library settings dialog (1007 and 1008 are its Add and Delete), and the About box's
// list of libraries (1015).
constexpr int IDC_LIBRARY_LIST = 1015;
constexpr int IDC_LIB_EXT = 1019;
constexpr int IDC_LIB_PATH = 1020;
constexpr int IDC_LIB_PREFIX = 1021;
constexpr int IDC_USE_EXTRACT = 1022;
constexpr int IDC_EXTRACT_CMDLINE = 1023;
constexpr int IDC_USE_ARCHIVE = 1024;
constexpr int IDC_ARCHIVE_CMDLINE = 1025;
constexpr int IDC_BROWSE_LIBRARY = 1026;
constexpr int IDC_EXTRACT_PLACEHOLDERS = 1027;
constexpr int IDC_ARCHIVE_PLACEHOLDERS = 1028;
constexpr int IDC_EXTRACT_CMDLINE_LABEL = 1029;
constexpr int IDC_ARCHIVE_CMDLINE_LABEL = 1030;
constexpr int IDC_FIND_PREFIX = 1035;

// Placeholder menu commands.
constexpr int ID_EXTRACT_ARCHIVE_PATH = 32778;
constexpr int ID_EXTRACT_FOLDER = 32779;
constexpr int ID_EXTRACT_FILES = 32780;
constexpr int ID_ARCHIVE_ARCHIVE_PATH = 32782;
constexpr int ID_ARCHIVE_FOLDER = 32784;
constexpr int ID_ARCHIVE_FILES = 32786;
// Prefix candidates: the first ten, one command each.
constexpr int ID_PREFIX_CANDIDATE_FIRST = 32790;
constexpr int ID_PREFIX_CANDIDATE_LAST = 32799;

// File name conflict dialog.
constexpr int IDC_NEW_NAME = 1001;
constexpr int IDC_OVERWRITE = 1010;
constexpr int IDC_SKIP = 1011;
constexpr int IDC_RENAME = 1012;
constexpr int IDC_CONFLICT_MESSAGE = 1014;

// Result window.
constexpr int IDC_OUTPUT_EDIT = 1034;

// Progress window.
constexpr int IDC_PROGRESS_STEP = 1050;
constexpr int IDC_PROGRESS_ENTRY = 1051;
constexpr int IDC_PROGRESS_BAR = 1052;
constexpr int IDC_PROGRESS_TIME = 1053;

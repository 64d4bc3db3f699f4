#pragma once

// The main window's resources: its dialog template 102, and its icons and pictures
// (res/main_pictures/). InstallResources installs them.
#include "platform/Types.h"

// The template's id and its controls' ids, written once: the template and the window use these
// names.
constexpr UINT IDD_MAIN = 102;

constexpr UINT IDC_MAIN_LOGO = 1000;
constexpr UINT IDC_MAIN_USER = 1001;
constexpr UINT IDC_MAIN_EMBLEM = 1002;
constexpr UINT IDC_NAV_HOME = 1003;
constexpr UINT IDC_NAV_SETTING = 1005;
constexpr UINT IDC_NAV_LOG = 1006;
constexpr UINT IDC_NAV_SIGN_OUT = 1007;
constexpr UINT IDC_RECV_RATE = 1008;
constexpr UINT IDC_RECV_UNIT = 1009;
constexpr UINT IDC_CONNECT = 1010;
constexpr UINT IDC_SEND_RATE = 1011;
constexpr UINT IDC_SEND_UNIT = 1012;
constexpr UINT IDC_RECV_ARROW = 1013;
constexpr UINT IDC_SEND_ARROW = 1014;
constexpr UINT IDC_HOME_PICTURE = 1015;
constexpr UINT IDC_PAGE_TITLE = 1016;
constexpr UINT IDC_OLD_PASSWORD_LABEL = 1019;
constexpr UINT IDC_NEW_PASSWORD_LABEL = 1020;
constexpr UINT IDC_CONFIRM_PASSWORD_LABEL = 1021;
constexpr UINT IDC_OLD_PASSWORD = 1022;
constexpr UINT IDC_NEW_PASSWORD = 1023;
constexpr UINT IDC_CONFIRM_PASSWORD = 1024;
constexpr UINT IDC_SAVE_PASSWORD = 1025;
constexpr UINT IDC_ABOUT_LOGO = 1026;
constexpr UINT IDC_VERSION = 1027;
constexpr UINT IDC_COMPANY = 1028;
constexpr UINT IDC_COPYRIGHT = 1029;
constexpr UINT IDC_LOG_LIST = 1040;
constexpr UINT IDC_MAIN_MESSAGE = 1043;
constexpr UINT IDC_CLOCK = 1045;
constexpr UINT IDC_CHRONOMETER = 1046;
constexpr UINT IDC_HOME_ANIMATION = 1047;
constexpr UINT IDC_NEW_VERSION = 1055;
constexpr UINT IDC_MAIN_PRIVACY_LINK = 1060;
constexpr UINT IDC_MAIN_PRIVACY_PICTURE = 1062;

void InstallMainDialogs();
void InstallMainPictures();

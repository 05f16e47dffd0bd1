// The main menu's identifiers and texts: the one source for the Windows resource
// script (app/pulsemeter.rc) and the Linux stand-in's menu bar.
#pragma once

#define PM_MENU_RESOURCE 101
#define PM_COMMAND_EXIT 40001
#define PM_COMMAND_STATISTICS 40002
#define PM_COMMAND_CLEAR_STATISTICS 40003

// Shift-JIS (code page 932) bytes.
// "ﾒﾆｭｰ"
#define PM_MENU_POPUP_TEXT "\xd2\xc6\xad\xb0"
// "ﾌﾟﾛｸﾞﾗﾑ終了"
#define PM_MENU_EXIT_TEXT "\xcc\xdf\xdb\xb8\xde\xd7\xd1\x8f\x49\x97\xb9"
// The second popup comes after the first, so that F10, Down, Return still reaches the
// exit item.
// "表示"
#define PM_MENU_VIEW_TEXT "\x95\x5c\x8e\xa6"
// "統計"
#define PM_MENU_STATISTICS_TEXT "\x93\x9d\x8c\x76"
// "統計ｸﾘｱ"
#define PM_MENU_CLEAR_STATISTICS_TEXT "\x93\x9d\x8c\x76\xb8\xd8\xb1"

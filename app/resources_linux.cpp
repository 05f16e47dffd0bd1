// The program's menu for the Linux subset: what app/pulsemeter.rc is on Windows, written
// as data, from the same identifiers and texts (app/menu.h).
#include "app/menu.h"
#include "platform/win32.h"

namespace {

constexpr PmMenuItemResource mainMenuItems[] = {{PM_MENU_EXIT_TEXT, PM_COMMAND_EXIT}};
constexpr PmMenuItemResource viewMenuItems[] = {
    {PM_MENU_STATISTICS_TEXT, PM_COMMAND_STATISTICS},
    {PM_MENU_CLEAR_STATISTICS_TEXT, PM_COMMAND_CLEAR_STATISTICS},
};

template <typename T, int N>
constexpr int countOf(const T (&)[N]) {
    return N;
}

constexpr PmMenuPopupResource mainMenuPopups[] = {
    {PM_MENU_POPUP_TEXT, mainMenuItems, countOf(mainMenuItems)},
    {PM_MENU_VIEW_TEXT, viewMenuItems, countOf(viewMenuItems)},
};

}  // namespace

const PmMenuResource pmMenuResources[] = {
    {PM_MENU_RESOURCE, mainMenuPopups, countOf(mainMenuPopups)},
};
const int pmMenuResourceCount = countOf(pmMenuResources);

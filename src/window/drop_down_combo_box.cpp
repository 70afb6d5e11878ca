/*
 * Runs the owner's handler, when set, before showing the list.
 */
#include "window/drop_down_combo_box.h"

void DropDownComboBox::showPopup() {
    if (dropDown_) {
        dropDown_();
    }
    // Called after the handler, so the popup shows refreshed items.
    QComboBox::showPopup();
}

#pragma once

#include <QComboBox>

#include <functional>

// A combo box that tells its owner each time its list is about to drop down, so the owner can
// bring the items up to date first (QComboBox itself has no such signal).
class DropDownComboBox final : public QComboBox {
public:
    explicit DropDownComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    void setDropDownHandler(std::function<void()> handler) { dropDown_ = std::move(handler); }

    void showPopup() override;

private:
    std::function<void()> dropDown_;
};

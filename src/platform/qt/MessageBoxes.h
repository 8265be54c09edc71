// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The program's message box: its caption as the title, the icon of its style beside
// the text, OK or Yes and No below, all in the custom-control look once it is on.

#include "platform/qt/CustomLook.h"

#include <string>
#include <vector>

class QLabel;

namespace platform::qt {

class MessageBoxDialog : public FaceDialog {
    Q_OBJECT
public:
    MessageBoxDialog(QWidget* parent, const std::string& text, const std::string& caption, unsigned style, Look look);

    // The answer the box gives when it is closed with Escape or by the window's close.
    int EscapeAnswer() const { return escapeAnswer_; }
    const std::vector<QPushButton*>& Buttons() const { return buttons_; }
    QLabel* TextLabel() const { return text_; }
    QLabel* IconLabel() const { return icon_; }

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* text_ = nullptr;
    QLabel* icon_ = nullptr;
    std::vector<QPushButton*> buttons_;
    int escapeAnswer_ = 0;
};

// Runs a box modally over `parent` (application-modal when there is none) and
// returns the button pressed: IDOK, IDYES or IDNO.
int RunMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style, Look look);

} // namespace platform::qt

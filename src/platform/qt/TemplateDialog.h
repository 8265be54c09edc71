// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A dialog built from a dialog template: the caption, the client size and every
// control at its place, in dialog units turned into pixels with the dialog font's
// base units, as Windows does. Buttons, Enter, Escape and the window's close become
// commands for the framework's dialog.

#include "platform/qt/CustomLook.h"
#include "platform/qt/Fonts.h"
#include "platform/ResourceTypes.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::qt {

class TemplateDialog : public FaceDialog {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(int id)>;
    using IconSource = std::function<QPixmap(std::string_view name)>;
    using NotifyHandler = std::function<void(int id, unsigned code)>;

    TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent, Look look, CommandHandler command,
                   const IconSource& icons);

    // Places the dialog at the template's point of `origin`'s client area (of the
    // screen when there is none), kept on the screen.
    void PlaceOver(QWidget* origin);

    BaseUnits Units() const { return units_; }
    // The first control with this id, nullptr when there is none.
    QWidget* Control(int id) const;
    const std::vector<std::pair<int, QWidget*>>& Controls() const { return controls_; }
    int DefaultId() const { return defaultId_; }

    void SetItemText(int id, const std::string& text);
    std::string ItemText(int id) const;

    // Receives the controls' notifications from here on: EN_CHANGE when the user
    // changes the text of an edit field.
    void SetNotifyHandler(NotifyHandler notify) { notify_ = std::move(notify); }

    // Gives the focus to the first control with a tab stop.
    void FocusFirstTabStop();

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls(const IconSource& icons);
    QWidget* CreateControl(const ControlTemplate& control, const IconSource& icons);

    const DialogTemplate& template_;
    Look look_;
    CommandHandler command_;
    NotifyHandler notify_;
    BaseUnits units_;
    std::vector<std::pair<int, QWidget*>> controls_;
    int defaultId_;
};

} // namespace platform::qt

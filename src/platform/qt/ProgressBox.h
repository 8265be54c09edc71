// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The progress box of long work: what is being done, a bar with the percent beside
// it on a shaded panel, and Cancel below, in the custom-control look once it is on.
// The box never ends by itself: Cancel, Escape and its close button only note that
// Cancel was chosen, and the work that reads the choice closes the box when it ends.

#include "platform/qt/CustomLook.h"

#include <string>

class QLabel;

namespace platform::qt {

// A bar drawn by us in every look: a white field sunk by its edges, filled from
// the left in the selection colour as far as the percent goes.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent);
    void SetPercent(int percent);
    int Percent() const { return percent_; }
    // The filled part, in the bar's own coordinates; empty at 0 percent.
    QRect FilledRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

class ProgressBox : public FaceDialog {
    Q_OBJECT
public:
    // The caption the box shows over its work.
    static constexpr const char* Caption = "Progress";

    ProgressBox(QWidget* parent, const std::string& what, int percent, Look look);

    void SetPercent(int percent);
    bool CancelChosen() const { return cancelChosen_; }

    QLabel* TextLabel() const { return text_; }
    ProgressBar* Bar() const { return bar_; }
    QLabel* PercentLabel() const { return percentText_; }
    QPushButton* CancelButton() const { return cancel_; }

public slots:
    // Escape: Cancel is chosen, and the box stays until the work ends.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ChooseCancel();

    QLabel* text_ = nullptr;
    ProgressBar* bar_ = nullptr;
    QLabel* percentText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelChosen_ = false;
};

} // namespace platform::qt

// SPDX-License-Identifier: MIT
#pragma once
// The main window: an input box, an output box, and buttons to encrypt, decrypt
// and exit. It only moves text between the boxes and the hand-over functions.
#include "window/click.h"
#include "window/startup.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavo {

class TTextBox;

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(TStartupState startup, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void Button1Click(); // encrypt
    void Button2Click(); // exit
    void Button3Click(); // decrypt

  private:
    // The constructor's steps, in order.
    void LookAsDesigned();
    void MakeControls();
    void DescribeForScreenReaders();
    void ConnectControls();
    void PlaceOnTheScreen();
    void ShowStartupState();

    void RunHandOver(TDirection direction);
    void ShowStatus(const QString& text);
    void ShowStatusDetails(); // the whole status text, to read and copy

    TStartupState startup_;
    QString statusText_; // whole, also where the strip shows only its start
    TTextBox* Memo1;
    TTextBox* Memo2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QLabel* StatusLabel;
    QPushButton* StatusLink; // shown where the status line shows only its start
};

} // namespace tavo

// SPDX-License-Identifier: MIT
#include "app/form1.h"

#include "app/text_box.h"

#include "window/layout.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

// The icon lives in this static library's resources, which need asking for.
static void InitialiseResources() {
    Q_INIT_RESOURCE(tavocrypt);
}

namespace tavo {

namespace {

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}
QRect QtRect(const design::TRect& rect) {
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

TTextBox* MakeMemo(QWidget* parent, const char* name) {
    auto* memo = new TTextBox(parent);
    memo->setObjectName(name);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // Base64 is one long word
    memo->setTabChangesFocus(true);
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const design::TButton& design) {
    auto* button = new QPushButton(Utf8(design.caption), parent);
    button->setObjectName(design.name);
    button->setGeometry(QtRect(design.place));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TForm1::TForm1(TStartupState startup, QWidget* parent)
    : QWidget(parent), startup_(std::move(startup)) {
    LookAsDesigned();
    MakeControls();
    DescribeForScreenReaders();
    ConnectControls();
    PlaceOnTheScreen();
    ShowStartupState();
}

void TForm1::LookAsDesigned() {
    setObjectName("Form1");
    setWindowTitle(design::kFormCaption);
    InitialiseResources();
    setWindowIcon(QIcon(QStringLiteral(":/tavocrypt.svg")));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(design::kFontPoints);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
}

void TForm1::MakeControls() {
    Memo1 = MakeMemo(this, "Memo1");
    Memo2 = MakeMemo(this, "Memo2");
    Button1 = MakeButton(this, design::kButtons[0]);
    Button2 = MakeButton(this, design::kButtons[1]);
    Button3 = MakeButton(this, design::kButtons[2]);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setGeometry(QtRect(design::kStatusStrip));
    StatusLabel->setWordWrap(true);
    // Selectable, so that a fix (chmod 600 '…') can be copied; a text too long for the
    // strip shows its start and a link to the whole.
    // Mouse only: the tab order stays encrypt, exit, decrypt.
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
}

void TForm1::DescribeForScreenReaders() {
    for (QWidget* widget : std::initializer_list<QWidget*>{this, Memo1, Memo2, StatusLabel, Button1,
                                                           Button2, Button3}) {
        const design::TDescription& description =
            design::DescriptionOf(widget->objectName().toUtf8().constData());
        widget->setAccessibleName(Utf8(description.name));
        widget->setAccessibleDescription(Utf8(description.description));
    }
}

void TForm1::ConnectControls() {
    connect(StatusLabel, &QLabel::linkActivated, this, &TForm1::ShowStatusDetails);
    // Enter on a focused button presses it, as Space does; no button is a default one.
    for (QPushButton* button : {Button1, Button2, Button3})
        button->installEventFilter(this);

    setTabOrder(Memo1, Memo2);
    setTabOrder(Memo2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

void TForm1::PlaceOnTheScreen() {
    resize(design::kClient.width, design::kClient.height);
    setMinimumSize(design::kMinimumClient.width, design::kMinimumClient.height);
    // Placed before the window manager has framed it: as with an ordinary frame.
    design::TPoint place = design::kFormPosition;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        place = design::PlaceOnScreen(
            {place.x, place.y, design::kFramed.width, design::kFramed.height},
            {available.x(), available.y(), available.width(), available.height()});
    }
    move(place.x, place.y);
}

void TForm1::ShowStartupState() {
    ShowStatus(QString::fromStdString(StartupStatus(startup_)));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    // Both boxes are docked to the top: they follow the width and keep their heights.
    const int width = event->size().width();
    Memo1->setGeometry(0, 0, width, design::kMemo1Height);
    Memo2->setGeometry(0, design::kMemo1Height, width, design::kMemo2Height);
    QWidget::resizeEvent(event);
}

void TForm1::ShowStatus(const QString& text) {
    statusText_ = text;
    StatusLabel->setToolTip(text);
    const QFontMetrics metrics(StatusLabel->font());
    const QRect room = StatusLabel->contentsRect();
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text);
    if (needed.height() <= room.height()) {
        StatusLabel->setTextFormat(Qt::PlainText);
        StatusLabel->setText(text);
        return;
    }
    // About two lines of the start, then the link to the whole text.
    const QString more = Utf8(design::kStatusDetailsLink);
    const QString start = metrics.elidedText(text, Qt::ElideRight,
                                             2 * room.width() - metrics.horizontalAdvance(more) -
                                                 4 * metrics.averageCharWidth());
    StatusLabel->setTextFormat(Qt::RichText);
    StatusLabel->setText(start.toHtmlEscaped() + QStringLiteral(" <a href=\"details\">") + more +
                         QStringLiteral("</a>"));
}

void TForm1::ShowStatusDetails() {
    auto* details = new QMessageBox(QMessageBox::Information, Utf8(design::kStatusDetailsTitle),
                                    statusText_, QMessageBox::Close, this);
    details->setObjectName("StatusDetails");
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->open();
}

void TForm1::RunHandOver(TDirection direction) {
    const TClickOutcome outcome =
        tavo::RunHandOver(startup_, direction, Memo1->Text().toStdString());
    if (outcome.failed)
        Memo2->clear();
    else
        Memo2->SetText(QString::fromStdString(outcome.output));
    ShowStatus(QString::fromStdString(outcome.status));
}

void TForm1::Button1Click() {
    RunHandOver(TDirection::Encrypt);
}

void TForm1::Button3Click() {
    RunHandOver(TDirection::Decrypt);
}

void TForm1::Button2Click() {
    close();
}

} // namespace tavo

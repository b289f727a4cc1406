// SPDX-License-Identifier: MIT
#include "app/form1.h"

#include "app/text_box.h"

#include "i18n/messages.h"
#include "window/layout.h"
#include "window/status.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleOption>

#include <algorithm>

// The icon lives in this static library's resources, which need asking for.
static void InitialiseResources() {
    // The macro declares a function at global scope, so this call stands outside namespace tavo;
    // inside the namespace the name would not link.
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

// The buttons' focus, drawn so that it is seen: a solid frame in the highlight
// colour, two pixels wide at every scale, inside the button's edge (the styles' own
// dotted or pale one is hard to see).
class TFocusFrameStyle : public QProxyStyle {
  public:
    // The base style paints the whole button first, so the frame lies on top of its face and
    // caption. Other control elements, and buttons without the focus, stay as that style drew
    // them.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus))
            return;
        // The painter belongs to the caller, so pen and brush are put back before it goes on
        // painting with them.
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on the rectangle's edge. An inset of 2 with a pen 2 wide covers the
        // band from 1 to 3 pixels inside the button: a 100 by 30 button gets a 96 by 26 rectangle
        // at (2, 2).
        painter->drawRect(QRectF(option->rect).adjusted(2, 2, -2, -2));
        painter->restore();
    }
};

// The object name is more than a label: DescribeForScreenReaders looks up the box's texts by it.
// The box gets no geometry here, since resizeEvent sets it.
TTextBox* MakeMemo(QWidget* parent, const char* name) {
    auto* memo = new TTextBox(parent);
    memo->setObjectName(name);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // Base64 is one long word
    // Tab would otherwise type a tab character, and the keyboard could not leave the box along the
    // order set in ConnectControls.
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

// The order matters. The font is set before the controls that inherit it, the controls exist and
// have names before they are described and connected, and the status comes last because ShowStatus
// measures with the label and shows or hides the link.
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
    // The window takes the colour of the button faces. It is read from the form's own palette, so
    // it follows the desktop's colour scheme.
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
}

void TForm1::MakeControls() {
    Memo1 = MakeMemo(this, "Memo1");
    Memo2 = MakeMemo(this, "Memo2");
    // The design table's order is tied to the handlers: entry 0 gets Button1Click (encrypt), entry
    // 1 Button2Click (exit) and entry 2 Button3Click (decrypt). Reordering the table would put
    // captions on the wrong actions.
    Button1 = MakeButton(this, design::kButtons[0]);
    Button2 = MakeButton(this, design::kButtons[1]);
    Button3 = MakeButton(this, design::kButtons[2]);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setGeometry(QtRect(design::kStatusStrip));
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextFormat(Qt::PlainText);
    // Selectable, so that a fix (chmod 600 '…') can be copied.
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A text too long for the strip shows its start, and under it this link to the
    // whole: a button that looks like a link, so that Tab reaches it after the
    // buttons and Enter or Space opens it.
    StatusLink = new QPushButton(Utf8(Translate(design::kStatusDetailsLink)), this);
    StatusLink->setObjectName("StatusLink");
    StatusLink->setFlat(true);
    StatusLink->setAutoDefault(false);
    StatusLink->setCursor(Qt::PointingHandCursor);
    // Starts from the font inherited from the form, so that only the underline differs from the
    // other controls.
    QFont underlined = StatusLink->font();
    underlined.setUnderline(true);
    StatusLink->setFont(underlined);
    QPalette linkColours = StatusLink->palette();
    linkColours.setColor(QPalette::ButtonText, linkColours.color(QPalette::Link));
    StatusLink->setPalette(linkColours);
    StatusLink->hide();
    // Made last, so that it outlives the buttons that draw with it.
    auto* focusStyle = new TFocusFrameStyle;
    // setStyle does not take ownership, so the form becomes the parent. Children are deleted in
    // the order they were added, which puts the style after the buttons.
    focusStyle->setParent(this);
    for (QPushButton* button : {Button1, Button2, Button3, StatusLink})
        button->setStyle(focusStyle);
}

// Each widget's object name is the key to its entry, the form's own included. A control added to
// this list needs a name set in MakeControls and an entry under the same name.
void TForm1::DescribeForScreenReaders() {
    for (QWidget* widget : std::initializer_list<QWidget*>{this, Memo1, Memo2, StatusLabel, Button1,
                                                           Button2, Button3, StatusLink}) {
        const design::TDescription& description =
            design::DescriptionOf(widget->objectName().toUtf8().constData());
        widget->setAccessibleName(Utf8(Translate(description.name)));
        widget->setAccessibleDescription(Utf8(Translate(description.description)));
    }
}

void TForm1::ConnectControls() {
    connect(StatusLink, &QPushButton::clicked, this, &TForm1::ShowStatusDetails);
    // Enter and Space as window/status.h says (ActionOfKey).
    for (QPushButton* button : {Button1, Button2, Button3, StatusLink})
        button->installEventFilter(this);

    // Each call places its second widget right after its first, so the chain must be built from
    // front to back.
    setTabOrder(Memo1, Memo2);
    setTabOrder(Memo2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, StatusLink);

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
        // The available area leaves out panels and task bars. Without a primary screen the form
        // keeps its design position.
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

// Returning true ends the event here, so the button never sees the key; false lets it through. Key
// presses alone are looked at, and other events go on to the base class.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int code = static_cast<QKeyEvent*>(event)->key();
        const TKey key = code == Qt::Key_Return || code == Qt::Key_Enter ? TKey::Enter
                         : code == Qt::Key_Space                         ? TKey::Space
                                                                         : TKey::Other;
        // The link is a QPushButton too, so it must be compared first; the cast below would class
        // it as an ordinary button.
        const TKeyTarget target = watched == StatusLink                 ? TKeyTarget::StatusLink
                                  : qobject_cast<QPushButton*>(watched) ? TKeyTarget::Button
                                                                        : TKeyTarget::Other;
        switch (ActionOfKey(key, target)) {
        case TKeyAction::Press:
            // The cast relies on ActionOfKey answering Press for push buttons only. click() emits
            // clicked, so the key takes the same path as the mouse.
            static_cast<QPushButton*>(watched)->click();
            return true;
        case TKeyAction::ShowDetails:
            ShowStatusDetails();
            return true;
        case TKeyAction::Swallow:
            return true;
        case TKeyAction::Default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    // Both boxes are docked to the top: they follow the width and keep their heights.
    const int width = event->size().width();
    // Both heights are fixed, and the second box starts where the first one ends.
    Memo1->setGeometry(0, 0, width, design::kMemo1Height);
    Memo2->setGeometry(0, design::kMemo1Height, width, design::kMemo2Height);
    QWidget::resizeEvent(event);
}

// Keeps the whole text for the details box and the tool tip, then lets FitStatus decide how much
// the strip shows. The label and the link share the strip's fixed rectangle.
void TForm1::ShowStatus(const QString& text) {
    statusText_ = text;
    StatusLabel->setToolTip(text);
    const QRect strip = QtRect(design::kStatusStrip);
    const QFontMetrics metrics(StatusLabel->font());
    // FitStatus calls back with candidate texts and gets their wrapped height at the strip's
    // width, in the label's own font. The rectangle is 1 << 20 high, so that the height does not
    // limit the measurement.
    const TStatusFit fit =
        FitStatus(text.toStdString(), strip.height(), [&](std::string_view utf8) {
            return metrics
                .boundingRect(QRect(0, 0, strip.width(), 1 << 20), Qt::TextWordWrap,
                              QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))
                .height();
        });
    // This comes before the link is hidden, because Qt would otherwise choose the next focus
    // itself. The constant must be the object name of a child of this form, as the result is used
    // at once.
    if (FocusLeavesTheLink(fit, StatusLink->hasFocus()))
        findChild<QWidget*>(kFocusWhenTheLinkGoes)->setFocus();
    StatusLabel->setGeometry(strip.x(), strip.y(), strip.width(), fit.labelHeight);
    StatusLabel->setText(QString::fromStdString(fit.shown));
    if (!fit.withLink) {
        StatusLink->hide();
        return;
    }
    // The link takes what the label leaves: in a strip 40 high with a label of 26, it starts 26
    // down and is 14 high. It is as wide as its caption needs, but no wider than the strip.
    StatusLink->setGeometry(strip.x(), strip.y() + fit.labelHeight,
                            std::min(strip.width(), StatusLink->sizeHint().width()),
                            strip.height() - fit.labelHeight);
    StatusLink->show();
}

void TForm1::ShowStatusDetails() {
    auto* details =
        new QMessageBox(QMessageBox::Information, Utf8(Translate(design::kStatusDetailsTitle)),
                        statusText_, QMessageBox::Close, this);
    details->setObjectName("StatusDetails");
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->open();
}

// The qualified call is needed, because inside the class the plain name means this method. The
// input crosses over as UTF-8, and the status is shown whether the call failed or not.
void TForm1::RunHandOver(TDirection direction) {
    const TClickOutcome outcome =
        tavo::RunHandOver(startup_, direction, Memo1->Text().toStdString());
    // An output left from an earlier click must not stand beside the message of a failure.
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
    // Closing the last window also ends the event loop, and with it the program.
    close();
}

} // namespace tavo

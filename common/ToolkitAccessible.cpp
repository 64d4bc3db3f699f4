#include "common/ToolkitAccessible.h"

#include "common/CHyperlink.h"
#include "common/CImageButton.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/CImageEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>

namespace {

// Presses a button after the accessibility call has returned: a press may open a modal window,
// and the bus call that asked for it must not wait for that window to close.
void ClickLater(QAbstractButton* button) {
    QPointer<QAbstractButton> guard(button);
    QTimer::singleShot(0, button, [guard] {
        if (guard && guard->isEnabled())
            guard->click();
    });
}

// The texts Qt knows for the control (an accessible name its window gave it); for the name,
// else the button's own text.
QString TextOrCaption(const QAccessibleWidget& iface, QAccessible::Text t) {
    const QString s = iface.QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty())
        return static_cast<QAbstractButton*>(iface.object())->text();
    return s;
}

// Actions of a control that can be pressed: press, then what every widget offers (focus).
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            ClickLater(static_cast<QAbstractButton*>(widget()));
        else
            QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

class ImageButtonAccessible : public PressableAccessible {
public:
    explicit ImageButtonAccessible(CImageButton* button) : PressableAccessible(button, QAccessible::Button) {}

    CImageButton* button() const { return static_cast<CImageButton*>(widget()); }

    QString text(QAccessible::Text t) const override { return TextOrCaption(*this, t); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isDown())
            s.pressed = true;
        // The button drawn pressed for good is the selected one of its group (the main window's
        // current page).
        if (button()->m_bPressedLook) {
            s.checkable = true;
            s.checked = true;
        }
        return s;
    }
};

// The notice bar is made of a disabled button, but it is neither a button nor unavailable: it is
// the window's status line.
class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(CImageButtonAutoOffStyles* notice)
        : QAccessibleWidget(notice, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override { return TextOrCaption(*this, t); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = false;
        s.focusable = false;
        s.readOnly = true;
        return s;
    }
    QStringList actionNames() const override { return {}; }
};

class LinkAccessible : public PressableAccessible {
public:
    explicit LinkAccessible(CHyperlink* link) : PressableAccessible(link, QAccessible::Link) {}

    CHyperlink* link() const { return static_cast<CHyperlink*>(widget()); }

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (s.isEmpty()) {
            if (t == QAccessible::Name)
                s = link()->text();
            else if (t == QAccessible::Description || t == QAccessible::Value)
                s = link()->m_strPrefix + link()->m_strURL;
        }
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.traversed = link()->m_bVisited;
        return s;
    }
};

// The edit box keeps its cue in its own text; assistive technologies get the user's input only,
// and a password field's input only as one star per character.
class EditAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit EditAccessible(CImageEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    CImageEdit* edit() const { return static_cast<CImageEdit*>(widget()); }

    // What the user has typed, as it may be read out.
    QString Content() const {
        if (edit()->m_bShowingCue)
            return QString();
        const QString t = edit()->text();
        return edit()->IsPasswordField() ? QString(t.size(), u'*') : t;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Value:
            return Content();
        case QAccessible::Description: {
            const QString s = QAccessibleWidget::text(t);
            return s.isEmpty() ? edit()->m_strCue : s;
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // As if typed or pasted: the box's own change handling decides about the cue, and an
        // unfocused box left empty shows its cue again.
        if (text.isEmpty() && !edit()->hasFocus()) {
            edit()->m_bShowingCue = TRUE;
            edit()->setText(edit()->m_strCue);
        } else {
            edit()->setText(text);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !edit()->isReadOnly();
        s.readOnly = edit()->isReadOnly();
        s.selectableText = true;
        s.passwordEdit = edit()->IsPasswordField();
        return s;
    }

    // Text: offsets are those of the content above; the cue counts as no text at all.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && edit()->hasSelectedText() && !edit()->m_bShowingCue) {
            *start = edit()->selectionStart();
            *end = *start + edit()->selectedText().size();
        }
    }
    int selectionCount() const override {
        return edit()->hasSelectedText() && !edit()->m_bShowingCue ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int start, int end) override {
        if (!edit()->m_bShowingCue)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->m_bShowingCue ? 0 : edit()->cursorPosition(); }
    void setCursorPosition(int position) override {
        if (!edit()->m_bShowingCue)
            edit()->setCursorPosition(position);
    }
    QString text(int start, int end) const override {
        const QString c = Content();
        if (start < 0 || start > end || start > c.size())
            return QString();
        return c.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Content().size()); }
    QRect characterRect(int offset) const override {
        const QString c = Content();
        if (offset < 0 || offset >= c.size())
            return QRect();
        // Measured from the text area's left margin in the box's font.
        const QFontMetrics metrics(edit()->font());
        const QMargins area = edit()->TextArea();
        const int x = area.left() + metrics.horizontalAdvance(c.left(offset));
        const QRect local(x, area.top(), metrics.horizontalAdvance(c.at(offset)), metrics.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        if (edit()->m_bShowingCue)
            return -1;
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

    // Editing, as typing would: the cue goes at the first change.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (edit()->isReadOnly())
            return;
        QString t = edit()->m_bShowingCue ? QString() : edit()->text();
        start = std::clamp(start, 0, static_cast<int>(t.size()));
        end = std::clamp(end, start, static_cast<int>(t.size()));
        t.replace(start, end - start, text);
        setText(QAccessible::Value, t);
    }
};

QAccessibleInterface* ToolkitFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == u"CImageButton") {
        if (auto* notice = dynamic_cast<CImageButtonAutoOffStyles*>(object))
            return new NoticeAccessible(notice);
        return new ImageButtonAccessible(static_cast<CImageButton*>(object));
    }
    if (className == u"CHyperlink")
        return new LinkAccessible(static_cast<CHyperlink*>(object));
    if (className == u"CImageEdit")
        return new EditAccessible(static_cast<CImageEdit*>(object));
    return nullptr;
}

} // namespace

void InstallToolkitAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&ToolkitFactory);
        return true;
    }();
    (void)installed;
}

void AnnounceNameChange(QWidget* control) {
    QAccessibleEvent event(control, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void AnnounceCheckedChange(QWidget* control) {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

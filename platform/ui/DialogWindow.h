#pragma once

// A dialog made from a template (DialogTemplate.h), run modally with a nested loop and an end
// code, or created modeless. Controls are made from the template in order, placed by dialog
// units at the screen's DPI, and looked up by id.
//
// Creation (DoModal and Create): the dialog gets its handle and WM_CREATE (result -1 fails the
// creation), its size from the template, its controls, then WM_INITDIALOG, whose default handler
// calls OnInitDialog. Commands: a button click sends WM_COMMAND (MAKEWPARAM(id, BN_CLICKED),
// lParam = the control's address, never 0); an edit's text change sends EN_CHANGE; the Enter key
// sends IDOK, the Escape key and the window's close button IDCANCEL. The base table maps IDOK to
// OnOK and IDCANCEL to OnCancel, which end the dialog with that code.
//
// Standard controls: Button -> QPushButton (QCheckBox / QRadioButton for those styles),
// Edit -> QLineEdit (ES_PASSWORD echo, ES_READONLY, ES_CENTER/ES_RIGHT alignment),
// Static -> QLabel (alignment from SS_*), Picture -> QLabel without text, ListBox ->
// QListWidget, GroupBox -> QGroupBox, Custom -> a plain QWidget unless CreateControl makes one.
// WS_DISABLED starts a control disabled, NOT_VISIBLE hidden.
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowWidget.h"

#include <QDialog>
#include <QFont>
#include <QRect>

#include <map>

class QEventLoop;

class DialogWindow;

// Whether the innermost modal dialog run (DoModal) now is one other than self: a window that must
// not open its own prompt inside another one waits while this holds. A window that itself runs
// modally (the login and main windows do) does not count against itself. Message boxes hold the
// windows' timers and messages by themselves. User-interface thread only.
bool IsOtherModalDialogOpen(const DialogWindow* self);

class DialogWindow : public WindowWidget<QDialog> {
public:
    explicit DialogWindow(UINT templateId, QWidget* parent = nullptr);
    ~DialogWindow() override;

    // Creates the dialog, shows it and runs a nested loop until EndDialog; then destroys the
    // dialog's handle (its controls stay, hidden) and returns the end code. Returns -1 without
    // a loop when the template does not exist or WM_CREATE failed.
    INT_PTR DoModal();
    // Creates the dialog modeless (for overlays); true on success. It stays until DestroyWindow.
    bool Create(QWidget* parent = nullptr);
    // Hides the window and ends its handle (modeless dialogs).
    void DestroyWindow();
    // Ends a modal run with this code (the loop returns when the handler that called it is done).
    void EndDialog(int result);

    // The control with this id, or null. The typed form returns null when the control is not a T.
    QWidget* GetDlgItem(UINT id) const;
    template <class T> T* GetDlgItemAs(UINT id) const { return dynamic_cast<T*>(GetDlgItem(id)); }
    // The id of a control of this dialog, 0 for anything else.
    UINT GetDlgCtrlID(const QWidget* control) const;
    QString GetDlgItemText(UINT id) const;
    void SetDlgItemText(UINT id, const QString& text);

    // The template's rectangle converted from dialog units to pixels at this dialog's DPI.
    QRect MapDialogRect(const DialogRect& r) const;
    // LOGPIXELSX or LOGPIXELSY of the screen (or the test override); 0 for other indexes.
    int GetDeviceCaps(int index) const;
    // The template's font at this dialog's DPI (what controls get unless a window sets another).
    QFont GetDialogFont() const { return m_font; }
    const DialogTemplate* GetTemplate() const { return m_template; }
    UINT GetTemplateId() const { return m_templateId; }

protected:
    const MessageTable* GetMessageTable() const override;

    // Called for WM_INITDIALOG after the controls exist; the result says whether the system
    // should set the focus (TRUE) or the window did it itself.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // Makes the control for one template item. A window overrides it to make controls of its own
    // classes (the toolkit's image buttons, edits, links) for the ids it knows; the base makes the
    // standard controls above. The returned widget becomes a child of the dialog; its geometry,
    // font, enabled and visible state are set from the template afterwards.
    virtual QWidget* CreateControl(const DialogItem& item);

    // Qt's accept/reject and keys route to the table as IDOK / IDCANCEL.
    void accept() override;
    void reject() override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool CreateFromTemplate(QWidget* parent);
    void ConnectControl(QWidget* control, UINT id);
    LRESULT OnInitDialogMessage(WPARAM, LPARAM);

    UINT m_templateId;
    const DialogTemplate* m_template = nullptr;
    bool m_controlsMade = false;
    std::map<UINT, QWidget*> m_controls;
    QFont m_font;
    QEventLoop* m_loop = nullptr;
    int m_endCode = 0;
    bool m_ended = false;
};

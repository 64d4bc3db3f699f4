#pragma once

// What assistive technologies (a screen reader over the desktop's accessibility bus) learn about
// the toolkit's owner-drawn controls. Qt describes its own widgets; ours draw themselves, so Qt
// would call an image button a nameless button, the notice bar a button that cannot be pressed,
// the link a button, and would read an edit box's cue as if the user had typed it. The toolkit
// answers for them through Qt's accessibility (one interface per control class, made by a
// factory), so every Qt bridge reads them like Qt's own widgets:
//
//   control                     role          name                      states, actions
//   CImageButton                push button   its text, else the        disabled, focused, pressed;
//                                             accessible name the       checked while it shows the
//                                             window gives it           pressed look (the current page)
//   CImageButtonAutoOffStyles   status bar    the notice's text         invisible while hidden; every
//                                             (notice bar)              notice shown is announced
//   CHyperlink                  link          its text; the address     traversed once visited
//                                             as description
//   CImageEdit                  text, or      its accessible name or    protected (password text) for
//                               password text its label (a buddy)       a password field; the cue is
//                                             (the cue is its           never its value or text
//                                             description)
#include <QString>

class QWidget;

// Registers the toolkit's accessibility factory with Qt once; every toolkit control calls it when
// it is made, so no program or test has to.
void InstallToolkitAccessibility();

// Tells assistive technologies that a control's text changed and should be spoken even though
// the focus is elsewhere (the notice bar's new message, say).
void AnnounceNameChange(QWidget* control);

// Tells them that a control's checked state (the pressed look of a navigation button) changed.
void AnnounceCheckedChange(QWidget* control);

// Texts from outside in the main window (the news title, card labels, the
// service's release, brand and car-model names, the card's version): shown
// within the width the window has without them, never over another widget,
// and whole in the tool tip wherever they are cut.
#pragma once

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

namespace outsidetext {

// Shows text in the label on one line, as plain text or, with a link, as a
// link to it: elided at the label's width, the whole text in the tool tip
// while it is elided. The label asks for no width of its own.
void showInLabel(QLabel *label, const QString &text, const QString &link = QString());

// The list's entries never widen its window: it asks for the width of a few
// characters, draws its current entry elided at its width, and shows that
// entry whole in its tool tip when it is cut.
void fitList(QComboBox *list);

// A read-only field shows its text from its start; one whose text is cut at
// its edge shows the whole text in its tool tip.
void fitField(QLineEdit *field);

} // namespace outsidetext

// The toolkit's side of the interface's language: in the Persian interface
// its own texts (file dialogs, standard buttons, its menus) read Persian,
// every window of the application, popups and the toolkit's dialogs among
// them, is laid out right to left, and the file dialogs write dates and
// sizes in Persian; the English interface of the older systems keeps the
// toolkit's English and left to right. In both, the lists' popups open
// against their box's edge on the reading side and inside their window, and
// mnemonic underlines show only while Alt is held, as on the desktop the
// program was made for.
#pragma once

#include <QString>
#include <QStyleOptionMenuItem>

class QComboBox;
class QPainter;
class QStyle;

namespace interfacelanguage {

// Sets the application up for the interface the system version asks for;
// called again, it follows a changed version. Needs the application object.
// The program's own texts stay as they are: the translation holds only
// the toolkit's.
void apply();

// The text as an isolate that takes its direction from its first strong
// letter, wherever it is drawn: a Persian text cut short shows its ellipsis
// at its left end. A text that starts with "/" is a path (a drive's entry
// "/media/owner/کارت/ (کارت سوم)"): it reads from its "/" on a right-to-left
// base, folder after folder, as platform::isolatedLeftToRight shows it. No
// direction control of the text's reaches outside the isolate.
QString inOwnDirection(const QString &text);

// A text shown whole in a tool tip, as rich text that shows it as plain
// text. A path (a text that starts with "/") reads as inOwnDirection draws
// it, folder after folder, and its lines break only after a "/": never
// inside a folder's name.
QString wholeInToolTip(const QString &text);

// text with each path in it (a span that platform::isolatedLeftToRight made)
// broken only after a "/" of the path, wherever a line of it may end,
// never inside a folder's name or a card's label, and its blanks as
// blanks in the direction around them. What else text holds is unchanged.
QString pathsBrokenOnlyAfterSlashes(const QString &text);

// Draws a list's popup entry, as the list's delegate hands it to the style:
// the row as the style draws it, within the part of it that the popup
// shows, the entry's icon at its reading edge and its text after it, in its
// own direction (inOwnDirection), cut with an ellipsis at the end of its
// reading where the row cannot hold it as drawn: the measure below is the
// one drawn, to the fraction of a pixel.
void drawPopupEntry(const QStyleOptionMenuItem &entry, const QComboBox *list, QPainter *painter, const QStyle *style);
// Whether drawPopupEntry cuts the entry.
bool popupEntryCut(const QStyleOptionMenuItem &entry, const QComboBox *list);
// The width of the row in which drawPopupEntry draws the entry whole.
int popupEntryWidth(const QStyleOptionMenuItem &entry);

} // namespace interfacelanguage

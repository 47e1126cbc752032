// The toolkit's side of the interface's language: in the Persian interface
// its own texts (file dialogs, standard buttons, its menus) read Persian and
// every window of the application, popups and the toolkit's dialogs among
// them, is laid out right to left; the English interface of the older
// systems keeps the toolkit's English and left to right.
#pragma once

namespace interfacelanguage {

// Sets the application up for the interface the system version asks for;
// called again, it follows a changed version. Needs the application object.
// The program's own texts stay as they are: the translation holds only
// the toolkit's.
void apply();

} // namespace interfacelanguage

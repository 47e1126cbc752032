// Reading the format program's output (standins/diskprep prints it): the
// identity it gave the card, what a probe after the format found on it, and
// the grants polkit does not keep.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What a probe of udev's made after the format found: "" for each that it
// did not ("none" in the output).
struct FormatProbe {
    QString type, version, uuid;
};

struct FormatOutput {
    // What the program's last line, its completion line, ends with: "Quick
    // format of ROOT complete, file system FAT32, label "LABEL", volume id
    // XXXX-XXXX". The label is printed before and inside that line, always
    // followed by its closing quote, and may read as an identity itself.
    // "" where that line names none.
    QString identity;
    // A line "probed after the format: TYPE VERSION UUID".
    std::optional<FormatProbe> probe;
    // Each line "grant not kept: ACTION".
    QStringList notKept;
};

// The program prints every text from outside it (a root, a label, a device)
// escaped, so that none ends or starts a line: each line is read whole, as
// the program's own, and only a line of exactly the form that the program
// prints counts. Lines end at a line feed alone; a line's trailing blanks
// and carriage return are passed over.
FormatOutput readFormatOutput(const QByteArray &output);

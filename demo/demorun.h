// What a run of the demo's scripted user shares, in its own program and as a
// plugin of the installed one: the short card waits, and the verdict (what
// the user saw and the card before and after, then every fault or the
// success).
#pragma once

#include "demo/scripteduser.h"

#include <QString>
#include <QStringList>

// The pauses that wait for a card after its format are the program's
// settings; the demo keeps them short (the format's time away is
// VELMOR_DISKPREP_AWAY_MS).
void useDemoCardWaits();

// The version of the card's one installation; a text saying otherwise.
QString recognisedVersion(const QString &root);

struct DemoRun
{
    QString card;           // the card's root
    QString before;         // recognisedVersion() before the program ran
    QString expected;       // the version the card must hold afterwards
    ScriptedUser::Plan plan;
    ScriptedUser::Outcome outcome;
};

// Prints the run's summary and "FAILED: ..." or the success line; true when
// nothing went wrong. moreFaults: what the caller found besides.
bool reportRun(const DemoRun &run, const QStringList &moreFaults = {});

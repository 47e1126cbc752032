// How long the card operations wait for a tool and for a card that went
// away; tests shorten them. One place for the preparers and the update.
#pragma once

struct CardWaits {
    int toolSeconds = 300;      // one disk check run
    // One format run: longer than the format program's own bounds (the
    // disk service's reply and its job on the card, however slow the card),
    // so that the update never gives up while the card is still written.
    int formatSeconds = 4 * 3600;
    int comebackMs = 30000;     // a card that went away must be ready again within this
    int settleMs = 5000;        // pause once it is ready again after a format
    int pollMs = 1000;          // between readiness tests after a format
    int quickPollMs = 100;      // between the update's readiness tests
};

// The waits of every later card operation in this process.
CardWaits cardWaits();
void setCardWaits(const CardWaits &waits);

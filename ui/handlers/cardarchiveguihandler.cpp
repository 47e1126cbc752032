/*
 * Records an empty answer from the shared card question as the handler's Cancelled flag, so that
 * Prepare can stop there.
 */
#include "ui/handlers/cardarchiveguihandler.h"

#include "ui/handlers/cardquestions.h"

bool CardArchiveGuiHandler::chooseCard(const QString &operationWord, const QString &notRemovableText)
{
    CardRootPath = cardquestions::chooseCardRoot(operationWord, notRemovableText);
    if (CardRootPath.isEmpty())
        Cancelled = true;
    return !Cancelled;
}

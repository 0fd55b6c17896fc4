#include "uLoadInterfaces.h"

#include "common/ErrorBox.h"
#include "uConsts.h"

// Placeholder until the reply reader lands.
bool LoadInterface(const QByteArray&, ReplyKind)
{
    ShowErrorBox(SInvalidReplyFormat);
    return false;
}

void ResetParserStateForTest() {}

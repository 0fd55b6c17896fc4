#pragma once

#include "protocol/uLoadInterfaces.h"
#include "protocol/uTypes.h"

// Empties the process-wide records the service's replies fill (the account, the three lists, the two
// surfing tasks) and what the parser remembers between replies.
inline void ClearGlobalRecords()
{
    Account = TInterface1{};
    Referals.clear();
    ReferalBirgList.clear();
    StatBirgList.clear();
    SerfingTask = TInterface8{};
    AutoSerfingTask = TInterface9{};
    ResetParserStateForTest();
}

// Clears the records when made and again when it goes, so that no test sees another's account: hold
// one per test (a member set up in init(), or a local).
class TGlobalRecordsFixture
{
public:
    TGlobalRecordsFixture() { ClearGlobalRecords(); }
    ~TGlobalRecordsFixture() { ClearGlobalRecords(); }
    TGlobalRecordsFixture(const TGlobalRecordsFixture&) = delete;
    TGlobalRecordsFixture& operator=(const TGlobalRecordsFixture&) = delete;
};

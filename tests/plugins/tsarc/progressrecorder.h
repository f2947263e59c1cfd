#pragma once

#include "tests/plugins/tsarc/tsarctest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsarctest {

struct CCall
{
    std::string m_strEntry;
    uint64_t m_nDone;
    uint64_t m_nTotal;
};

// Records every progress call and answers "stop" once `stopWhen` says so.
struct CRecorder
{
    std::vector<CCall> m_arrCalls;
    std::function<bool(const CCall&)> m_stopWhen;
    size_t m_nStoppedAt = 0; // calls made when the stop was asked; 0: never

    static int32_t Callback(void* context, const char* entry, uint64_t done, uint64_t total)
    {
        auto& self = *static_cast<CRecorder*>(context);
        self.m_arrCalls.push_back({entry, done, total});
        if (self.m_nStoppedAt == 0 && self.m_stopWhen && self.m_stopWhen(self.m_arrCalls.back())) {
            self.m_nStoppedAt = self.m_arrCalls.size();
            return 1;
        }
        return 0;
    }
    size_t CallsFor(const std::string& entry) const
    {
        size_t n = 0;
        for (const CCall& call : m_arrCalls)
            n += call.m_strEntry == entry;
        return n;
    }
};

// The recorder is this thread's callback for the scope's lifetime, as a host registers it
// around one command.
class CProgressScope
{
public:
    explicit CProgressScope(CRecorder& recorder) { SetProgress(&CRecorder::Callback, &recorder); }
    ~CProgressScope() { SetProgress(nullptr, nullptr); }
};

} // namespace tsarctest

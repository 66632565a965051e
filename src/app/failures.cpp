// What the program says of a failed system call: the German sentence in its messages, and the error report
// that ends it, with the place in the program where the failure happened.
#include <string>

#include "app/app.h"
#include "sys/sys.h"

namespace app {

std::string Sentence(const sys::Error& error) { return sys::Utf8ToCp437(sys::ErrorMessage(error)) + "."; }

void EndWithReport(const sys::Error& error, int place) {
    ui::FatalError(sys::DosErrorFromErrno(error.number), place, Sentence(error));
}

int StartPlace(sys::Doing doing) {
    switch (doing) {
        case sys::Doing::CreateAdFile:
        case sys::Doing::OpenAdFile:
        case sys::Doing::ExamineAdFile: return 2010;
        case sys::Doing::LockAdFile: return 2011;
        case sys::Doing::OpenJournal:
        case sys::Doing::ReadJournal:
        case sys::Doing::SyncJournal:
        case sys::Doing::ReplayJournal:
        case sys::Doing::SetJournalAside: return 2012;
        case sys::Doing::OpenForm: return 2020;
        case sys::Doing::ReadForm: return 2021;
        default: return 2990;  // the program directory, and anything else before the main screen
    }
}

}  // namespace app

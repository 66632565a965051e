// The German sentence of a failed system call: what was being done, the file as the system names it, the
// ad where there is one, and the system's own words from the one table.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sys/sys.h"

namespace {

using sys::Doing;

void ExpectSays(const sys::Error& error, const std::string& says) { EXPECT_EQ(sys::ErrorMessage(error), says); }

TEST(ErrorMessage, SaysWhatFailedWithTheFileAndTheSystemsWords) {
    ExpectSays({EACCES, Doing::CreateAdFile, "/p/ANZEIGEN.DAT"},
               "Die Anzeigendatei /p/ANZEIGEN.DAT lässt sich nicht anlegen: Zugriff verweigert");
    ExpectSays({EIO, Doing::ReadAd, "/p/Ärger.dat", 7},
               "Anzeigendatei /p/Ärger.dat: Lesefehler bei Anzeige Nr. 7 (Ein-/Ausgabefehler)");
    ExpectSays({EIO, Doing::ReplayJournal, "/p/A.DAT", 2},
               "Die Anzeigendatei /p/A.DAT: die abgebrochene Sicherung von Anzeige Nr. 2 lässt sich nicht nachholen: "
               "Ein-/Ausgabefehler");
    ExpectSays({12345, Doing::ReadForm, "/p/Sulvara.use"}, "Formulardatei /p/Sulvara.use: Lesefehler (Systemfehler 12345)");
    ExpectSays({EXDEV, Doing::NameCopy, "neu/kopie.dat"},
               "die Kopie lässt sich nicht „neu/kopie.dat“ nennen: Systemfehler " + std::to_string(EXDEV));
}

// What an error number means depends on what was being done.
TEST(ErrorMessage, SaysWhatTheNumberMeansWhereItHappened) {
    ExpectSays({ENOENT, Doing::OpenAdFileForReading, "/p/x.dat"}, "Die Anzeigendatei /p/x.dat gibt es nicht");
    ExpectSays({EACCES, Doing::OpenAdFileForReading, "/p/x.dat"},
               "Die Anzeigendatei /p/x.dat lässt sich nicht lesen: Zugriff verweigert");
    ExpectSays({EWOULDBLOCK, Doing::StoreAd, "/p/A.DAT", 2}, "Die Anzeigendatei wird gerade gelesen (etwa von sulvara-ads)");
    ExpectSays({ENOSPC, Doing::StoreAd, "/p/A.DAT", 2}, "Datenträger ist voll");
    ExpectSays({ENXIO, Doing::OpenPrinter, "/tmp/fifo"}, "Drucker nicht bereit (kein Empfänger)");
    ExpectSays({EFBIG, Doing::WritePrinter, "/tmp/lpt"}, "Datei zu groß");
    ExpectSays({EPIPE, Doing::WritePrinter}, "Schreibfehler: Empfänger hat geschlossen");
    ExpectSays({ENOSPC, Doing::WriteOutput}, "die Ausgabe lässt sich nicht schreiben: Datenträger ist voll");
}

// Whatever was being done to a file, its sentence names it and says what the system reported.
TEST(ErrorMessage, EveryFailureOfAFileNamesIt) {
    const std::vector<Doing> doings = {
        Doing::FindProgramDirectory, Doing::CreateAdFile, Doing::OpenAdFile, Doing::OpenAdFileForReading,
        Doing::ExamineAdFile, Doing::LockAdFile, Doing::ReadAdFileLength, Doing::ReadAd, Doing::OpenJournal,
        Doing::ReadJournal, Doing::SyncJournal, Doing::ReplayJournal, Doing::SetJournalAside, Doing::InspectJournal,
        Doing::OpenForm, Doing::ReadForm, Doing::ReadSource, Doing::OpenHelpFile, Doing::WriteFile,
        Doing::ExamineCopyTarget, Doing::FindCopyFolder, Doing::CreateCopy, Doing::WriteCopy, Doing::SyncCopy,
        Doing::NameCopy, Doing::SyncCopyFolder};
    for (Doing doing : doings) {
        const std::string said = sys::ErrorMessage({EIO, doing, "/ort/datei"});
        EXPECT_NE(said.find("/ort/datei"), std::string::npos) << said;
        if (doing != Doing::FindProgramDirectory) {
            EXPECT_NE(said.find("Ein-/Ausgabefehler"), std::string::npos) << said;
        }
    }
}

}  // namespace

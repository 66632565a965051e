// The German sentence for a failed system call: what was being done, the file, and the system's words for
// what went wrong. Written in UTF-8 here (the tools' messages are UTF-8; the program turns them into code
// page 437, its paths as DisplayPath did), with the system's words from the one table of errors.cpp.
#include <cerrno>
#include <string>

#include "sys/sys.h"

namespace sys {
namespace {

// A disk or a quota without room, or a file at its size limit: the printer's "out of paper".
bool OutOfSpace(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// A path for the tools' messages, set off from the words around it.
std::string Quoted(const std::string& path) { return "„" + path + "“"; }

}  // namespace

std::string ErrorMessage(const Error& error) {
    const std::string& path = error.path;
    const std::string said = Cp437ToUtf8(SystemErrorText(error.number));
    const std::string ad = std::to_string(error.adNumber);
    switch (error.doing) {
        case Doing::Nothing:
            break;
        case Doing::FindProgramDirectory:
            return "Programmverzeichnis nicht ermittelbar: " + path + " ist nicht lesbar";

        case Doing::CreateAdFile:
            return "Die Anzeigendatei " + path + " lässt sich nicht anlegen: " + said;
        case Doing::OpenAdFile:
            return "Die Anzeigendatei " + path + " lässt sich nicht zum Schreiben öffnen: " + said;
        case Doing::OpenAdFileForReading:
            if (error.number == ENOENT) return "Die Anzeigendatei " + path + " gibt es nicht";
            return "Die Anzeigendatei " + path + " lässt sich nicht lesen: " + said;
        case Doing::ExamineAdFile:
            return "Die Anzeigendatei " + path + ": " + said;
        case Doing::LockAdFile:
            return "Die Anzeigendatei " + path + " lässt sich nicht sperren: " + said;
        case Doing::ReadAdFileLength:
            return "Anzeigendatei " + path + ": Länge nicht lesbar (" + said + ")";
        case Doing::ReadAd:
            return "Anzeigendatei " + path + ": Lesefehler bei Anzeige Nr. " + ad + " (" + said + ")";
        case Doing::StoreAd:
            // A reader beside the program held the record's bytes: nothing is wrong with the file.
            if (error.number == EWOULDBLOCK) return "Die Anzeigendatei wird gerade gelesen (etwa von sulvara-ads)";
            return said;
        case Doing::OpenJournal:
            return "Das Journal " + path + " lässt sich nicht öffnen: " + said;
        case Doing::ReadJournal:
            return "Das Journal " + path + " lässt sich nicht lesen: " + said;
        case Doing::SyncJournal:
            return "Das Journal " + path + " lässt sich nicht sichern: " + said;
        case Doing::ReplayJournal:
            return "Die Anzeigendatei " + path + ": die abgebrochene Sicherung von Anzeige Nr. " + ad +
                   " lässt sich nicht nachholen: " + said;
        case Doing::SetJournalAside:
            return "Das Journal " + path + " lässt sich nicht umbenennen: " + said;
        case Doing::InspectJournal:
            return path + ": nicht lesbar (" + said + ")";

        case Doing::OpenForm:
            return "Formulardatei " + path + ": nicht lesbar (" + said + ")";
        case Doing::ReadForm:
            return "Formulardatei " + path + ": Lesefehler (" + said + ")";

        case Doing::OpenPrinter:
            if (error.number == ENXIO) return "Drucker nicht bereit (kein Empfänger)";  // a FIFO without a reader
            if (OutOfSpace(error.number)) return said;
            return "Nicht zu öffnen: " + said;
        case Doing::WritePrinter:
            if (OutOfSpace(error.number)) return said;
            return "Schreibfehler: " + said;
        case Doing::StartPrinterCommand:
            return "Befehl nicht zu starten: " + said;
        case Doing::WatchPrinterCommand:
            return said;

        case Doing::ReadSource:
        case Doing::OpenHelpFile:
            return path + " kann nicht gelesen werden: " + said;
        case Doing::WriteFile:
            return path + " kann nicht geschrieben werden: " + said;
        case Doing::WriteOutput:
            return "die Ausgabe lässt sich nicht schreiben: " + said;
        case Doing::ExamineCopyTarget:
            return "das Ziel " + Quoted(path) + " lässt sich nicht prüfen: " + said;
        case Doing::FindCopyFolder:
            return "den Ordner " + Quoted(path) + " für die Kopie gibt es nicht (" + said + ")";
        case Doing::CreateCopy:
            return "im Ordner " + Quoted(path) + " lässt sich keine Datei anlegen: " + said;
        case Doing::WriteCopy:
            return "die Kopie " + Quoted(path) + " lässt sich nicht schreiben: " + said;
        case Doing::SyncCopy:
            return "die Kopie " + Quoted(path) + " lässt sich nicht auf den Datenträger bringen: " + said;
        case Doing::NameCopy:
            return "die Kopie lässt sich nicht " + Quoted(path) + " nennen: " + said;
        case Doing::SyncCopyFolder:
            return "die Kopie " + Quoted(path) + " ist geschrieben, aber ihr Ordner lässt sich nicht auf den "
                   "Datenträger bringen: " + said;
    }
    return said;
}

}  // namespace sys

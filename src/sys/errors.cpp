// What a system call reported: the DOS error number of the error report, and a few German words for a
// message.
#include <cerrno>
#include <string>

#include "sys/sys.h"

namespace sys {

int DosErrorFromErrno(int err) {
    switch (err) {
        case ENOENT: return 2;      // file not found
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return 3;       // path not found
        case EMFILE:
        case ENFILE: return 4;      // too many open files
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case ETXTBSY:
        case EISDIR:
        case EEXIST: return 5;      // access denied
        case EBADF: return 6;       // invalid handle
        case ENOMEM: return 8;      // insufficient memory
        case EINVAL: return 12;     // invalid access
        case EAGAIN: return 33;     // lock violation
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 101;     // write fault (disk full)
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return 152; // drive not ready
        default: return 100;        // read fault (EIO and anything else)
    }
}

std::string SystemErrorText(int err) {
    switch (err) {
        case ENOENT: return "Datei nicht gefunden";
        case ENOTDIR: return "Pfad nicht gefunden";
        case EACCES:
        case EPERM: return "Zugriff verweigert";
        case EROFS: return "Datentr\x84ger ist schreibgesch\x81tzt";
        case ENOSPC: return "Datentr\x84ger ist voll";
        case EDQUOT: return "Speicherkontingent ersch\x94pft";
        case EFBIG: return "Datei zu gro\xE1";
        case EIO: return "Ein-/Ausgabefehler";
        case EISDIR: return "ist ein Verzeichnis";
        case EMFILE:
        case ENFILE: return "zu viele offene Dateien";
        case EBUSY:
        case ETXTBSY: return "Datei ist belegt";
        case EBADF: return "ung\x81ltiger Dateizugriff";
        case ENOMEM: return "zu wenig Speicher";
        case ELOOP: return "zu viele symbolische Verkn\x81pfungen";
        case ENAMETOOLONG: return "Dateiname zu lang";
        case ENODEV: return "Ger\x84t fehlt";
        case EPIPE: return "Empf\x84nger hat geschlossen";
        case ESPIPE: return "Ger\x84t kann nur der Reihe nach lesen und schreiben";
        case ENXIO: return "Ger\x84t nicht bereit";
        case EAGAIN: return "Ger\x84t oder Datei gerade belegt";
        case EINTR: return "unterbrochen";
        default: return "Systemfehler " + std::to_string(err);
    }
}

}  // namespace sys

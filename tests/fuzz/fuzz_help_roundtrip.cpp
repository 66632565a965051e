// Fuzz target for the help compiler's round trip: any Help file that the reader opens either decompiles to
// a source that compiles to the very same bytes, or the decompiler says why it cannot. The input is the
// file after its signature, as for the reader's target (an input that starts with byte 0 is a whole file).
#include <cstdint>
#include <string>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    help::HelpFile file;
    std::string bytes;
    if (!fuzz::OpenFuzzedHelpFile(data, size, file, bytes)) return 0;
    const helpc::Decompilation back = helpc::Decompile(fuzz::ScratchHelpFile());
    if (back.status == helpc::DecompileStatus::Ok) {
        const helpc::Compilation again = helpc::Compile(back.source);
        fuzz::Check(again.ok() && again.bytes == bytes, "a decompiled source compiles to the same bytes");
    } else {
        fuzz::Check(back.status == helpc::DecompileStatus::Inexpressible && !back.problems.empty(), "a reason is given");
    }
    return 0;
}

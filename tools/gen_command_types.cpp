// Build tool: writes the page's typed command map, event map, records and allowed values
// from the back end's own declarations (runtime/page_types.h), so the two sides cannot
// drift apart. A file whose text is unchanged is left alone, so the page is not rebuilt.
//   gen_command_types <output directory>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "runtime/page_types.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_command_types <output directory>\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    for (const tavrino::GeneratedFile& file : tavrino::page_type_files()) {
        const std::filesystem::path path = dir / file.name;
        std::ifstream existing(path, std::ios::binary);
        const std::string old((std::istreambuf_iterator<char>(existing)),
                              std::istreambuf_iterator<char>());
        if (old == file.text) continue;
        std::ofstream out(path, std::ios::binary);
        out << file.text;
        if (!out) {
            std::cerr << "gen_command_types: cannot write " << path.string() << "\n";
            return 1;
        }
    }
    return 0;
}

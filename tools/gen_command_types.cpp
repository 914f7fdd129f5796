// Build tool: writes the page's typed command map from the back end's command table,
// so the two sides cannot drift apart.
//   gen_command_types <output .ts>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "runtime/command_table.h"

namespace {

const char* ts_type(tavrino::ArgType type) {
    switch (type) {
        case tavrino::ArgType::string: return "string";
        case tavrino::ArgType::boolean: return "boolean";
        default: return "number";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_command_types <output .ts>\n";
        return 2;
    }
    std::ostringstream out;
    out << "// Generated from the back end's command table by gen_command_types. Do not edit.\n";
    // Record results are written `R.<Record>`, from the hand-written records module.
    bool uses_records = false;
    for (const tavrino::CommandSpec& spec : tavrino::command_table()) {
        uses_records = uses_records || spec.result_ts.find("R.") != std::string_view::npos;
    }
    if (uses_records) out << "import type * as R from './records';\n";
    out << "\nexport interface CommandMap {\n";
    for (const tavrino::CommandSpec& spec : tavrino::command_table()) {
        out << "  " << spec.name << ": {\n    args: {";
        if (spec.args.empty()) {
            out << "}";
        } else {
            out << "\n";
            for (const tavrino::ArgSpec& arg : spec.args) {
                const bool optional = arg.presence == tavrino::Presence::optional;
                out << "      " << arg.key << (optional ? "?: " : ": ") << ts_type(arg.type)
                    << (optional ? " | null" : "") << ";\n";
            }
            out << "    }";
        }
        out << ";\n    result: " << spec.result_ts << ";\n  };\n";
    }
    out << "}\n\nexport type CommandName = keyof CommandMap;\n\n"
        << "export const COMMAND_NAMES: readonly CommandName[] = [\n";
    for (const tavrino::CommandSpec& spec : tavrino::command_table()) {
        out << "  '" << spec.name << "',\n";
    }
    out << "];\n";

    const std::string text = out.str();
    std::ifstream existing(argv[1], std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    if (old != text) std::ofstream(argv[1], std::ios::binary) << text;
    return 0;
}

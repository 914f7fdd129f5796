// The integrity check applied to files an agent rewrote while resolving a merge conflict,
// and the clean-up of the agent's answer.
#include "commands/git/syntax_integrity.h"

#include <gtest/gtest.h>

#include "commands/git/task_merge.h"

namespace tavrino::git {
namespace {

struct Case {
    const char* name;
    const char* text;
    bool passes;
};

void expect_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(passes_syntax_integrity(c.name, c.text), c.passes)
            << c.name << ": " << c.text;
    }
}

TEST(SyntaxIntegrity, BlankTextAndConflictMarkersFailWhateverTheLanguage) {
    expect_all({
        {"notes.txt", "", false},
        {"notes.txt", " \n\t\n", false},
        {"notes.txt", "plain text", true},
        {"README.md", "Title\n=======\n", false},  // a heading underline looks like a marker
        {"a.txt", "<<<<<<< HEAD\n", false},
        {"a.txt", ">>>>>>> task-1\n", false},
        {"a.txt", "||||||| base\n", false},
        {"Makefile", "all: (", true},  // no extension: not scanned
        {".env", "X=(", true},         // a leading dot starts the name, not an extension
        {"src.d/notes", "(", true},    // only the last component's extension counts
        {"dir/App.TSX", "{", false},   // extensions are compared in lower case
    });
}

TEST(SyntaxIntegrity, JsonMustBeOneDocument) {
    expect_all({
        {"config.json", "{\"a\": [1, 2]}", true},
        {"config.json", "  [1]\n", true},
        {"config.json", "{\"a\": 1", false},
        {"config.json", "{\"a\": 1} {\"b\": 2}", false},
        {"config.json", "{\"a\": 1}\ntrailing", false},
        {"config.json", "{'a': 1}", false},
    });
}

TEST(SyntaxIntegrity, TypeScriptAndJavaScript) {
    expect_all({
        {"a.ts", "function f() { return [1, (2)]; }", true},
        {"a.ts", "const s = \"}\"; const t = '{'; // }\n/* { */ f();", true},
        {"a.ts", "const t = `value: ${x} }`;", true},  // template literal
        {"a.ts", "const s = \"a\\\"}\";", true},       // escaped quote inside a string
        {"a.ts", "function f() { return 1; }}", false},
        {"a.ts", "function f() { return 1;", false},
        {"a.ts", ")(", false},  // a counter never goes below zero
        {"a.ts", "const s = \"open", false},
        {"a.ts", "/* never closed", false},
        {"a.ts", "// comment at the end without a line feed {", true},
        {"a.js", "x = `multi\nline {`;", true},
        {"a.jsx", "<div>{`}`}</div>", true},
        {"a.tsx", "<A b={[1]} />", true},
    });
}

TEST(SyntaxIntegrity, PythonUsesHashCommentsAndNoSlashComments) {
    expect_all({
        {"a.py", "def f():\n    return {'a': (1, 2)}  # closing } in a comment\n", true},
        {"a.py", "x = 1 // 2\ny = (3)", true},         // floor division, not a comment
        {"a.py", "x = 1 // (2\n", false},              // ... so its bracket counts
        {"a.py", "x = 8 /* 2\ny = [", false},          // no block comments either
        {"a.py", "s = \"#{\"\n", true},                // a hash inside a string
        {"a.py", "s = `{`", false},                    // backticks are no strings here
    });
}

TEST(SyntaxIntegrity, RustLifetimesAndCharacterLiterals) {
    expect_all({
        {"a.rs", "fn f<'a>(x: &'a str) -> &'a str { x }", true},
        {"a.rs", "'outer: loop { break 'outer; }", true},
        {"a.rs", "let c = '{'; let d = '}';", true},
        {"a.rs", "let c = 'x'; let n = '\\n';", true},
        {"a.rs", "let c = '\\'';", true},
        {"a.rs", "fn f() -> &'static str { \"}\" }", true},
        {"a.rs", "let c = '{\n';", false},  // a character literal never spans lines
        {"a.rs", "let c = '", false},
        {"a.rs", "fn f() { ", false},
        {"a.rs", "let s = `{`;", false},  // backticks are no strings in Rust
    });
}

TEST(SyntaxIntegrity, BackticksOpenStringsOnlyWhereTheyAreStrings) {
    expect_all({
        {"a.go", "s := `raw {`", true},
        {"a.c", "int x = `{`;", false},
        {"a.cpp", "auto s = \"{\"; /* } */", true},
        {"a.java", "class A { char c = '}'; }", true},
        {"a.c", "int main() { return 0; }", true},
        {"a.c", "int main() { return 0; ", false},
    });
}

TEST(MergeAnswer, CodeFencesAreStripped) {
    struct FenceCase {
        const char* answer;
        const char* kept;
    };
    for (const FenceCase& c : std::vector<FenceCase>{
             {"{\"a\": 1}\n", "{\"a\": 1}\n"},
             {"```json\n{\"a\": 1}\n```\n", "{\"a\": 1}\n"},
             {"Here it is:\n```ts\nconst a = 1;\n```\nDone.", "const a = 1;\n"},
             {"```\nno closing fence\n", "no closing fence\n"},
             {"```", ""},
             {"```\na\n```\nb\n```\n", "a\n```\nb\n"},
         }) {
        EXPECT_EQ(strip_code_fence(c.answer), c.kept) << c.answer;
    }
}

TEST(MergeAnswer, FileListsAreQuotedAndEscaped) {
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_list({"a.json", "src/b.ts"}), "[\"a.json\", \"src/b.ts\"]");
    EXPECT_EQ(quoted_list({"say \"hi\".txt", "back\\slash", "tab\t"}),
              "[\"say \\\"hi\\\".txt\", \"back\\\\slash\", \"tab\\t\"]");
}

}  // namespace
}  // namespace tavrino::git

#include "bridge/assets.h"
#include "lib/app.h"

int main(int argc, char** argv) {
    return tavrino::run(argc, argv, tavrino::bridge::embedded_assets());
}

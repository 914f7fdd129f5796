/*
 * Starts the application with its embedded assets and returns run's result as exit status.
 */
#include "bridge/assets.h"
#include "runtime/app.h"

int main(int argc, char** argv) {
    return tavrino::run(argc, argv, tavrino::bridge::embedded_assets());
}

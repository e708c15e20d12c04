// Program entry of krengine: installs the SDL backend and runs the engine.
int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}

/* Loads an extension module as PyPy for Windows does, short of running it:
 * the interpreter's DLL is loaded first (pypy.exe starts with it), then
 * the module with LoadLibraryEx, its own folder searched for the DLLs it
 * needs, then the address of its init function is looked up.
 * tests/test_windows_build.py runs it under Wine, beside a libpypy3.9-c.dll
 * that exports 7.3.8's names only.
 *     load_extension.exe INTERPRETER.dll PATH\TO\MODULE.pyd PyInit_NAME
 * Exit status 0 when all three are found. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: load_extension INTERPRETER.dll MODULE.pyd INIT_FUNCTION\n");
        return 2;
    }
    if (!LoadLibraryA(argv[1])) {
        printf("%s: LoadLibrary failed: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    HMODULE module = LoadLibraryExA(argv[2], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        printf("%s: LoadLibraryEx failed: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    if (!GetProcAddress(module, argv[3])) {
        printf("%s not found: error %lu\n", argv[3], GetLastError());
        return 1;
    }
    printf("loaded; %s found\n", argv[3]);
    return 0;
}

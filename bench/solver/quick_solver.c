/* A solver program that is done at once, for timing a solve without the
 * solver's own work: it writes the results file that the stand-in's solver
 * classes read, STEM.NAME.res in the current directory (STEM from its input
 * file, NAME its own file name), with one record and one node, and exits 0.
 *
 *     NAME INPUT [THF] [--ignore-warnings]
 */
#include <stdio.h>
#include <string.h>

static const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    const char* name = base_name(argv[0]);
    const char* input = base_name(argv[1]);
    const char* dot = strrchr(input, '.');
    int stem = dot && dot != input ? (int)(dot - input) : (int)strlen(input);
    char path[4096];
    if (snprintf(path, sizeof path, "%.*s.%s.res", stem, input, name) >= (int)sizeof path)
        return 2;
    FILE* results = fopen(path, "w");
    if (!results) return 2;
    fprintf(results,
            "{\"solver\": \"%s\", \"input\": \"%s\", \"records\": 1, \"nodes\": 1, "
            "\"warnings\": []}\n",
            name, input);
    return fclose(results) == 0 ? 0 : 2;
}

// zdrvsetup64: installs the ZARNsql ODBC driver into unixODBC's configuration or removes it again.
//   zdrvsetup64 [-q] [-v] [un]install
// Each argument is split into words at white space, as one command line would be.
#include "zdrvsetup.h"
#include "zdrvsetup_cmdline.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    try {
        std::vector<std::string> words;
        for (int i = 1; i < argc; ++i)
            for (std::string& word : splitWords(argv[i]))
                words.push_back(std::move(word));
        return installerMain(words, std::cout);
    } catch (const std::exception& e) {
        std::cout << "ERROR: " << e.what() << std::endl;
        return 1;
    }
}

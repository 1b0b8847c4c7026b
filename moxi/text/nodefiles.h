// Files shared with the other nodes: the activity line (UserDoes.n), messages
// left for this node (NODEn.RA) and the sysop's paging mode (PAGESTAT.RA).
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

void PublishActivity(const std::string& text);
void RemoveActivity();
uint8_t ReadPagingMode();
void SetPagingMode(uint8_t mode);
bool PagingAllowed();
void ShowNodeMessages();

// Directory of UserDoes.n and NODEn.RA: the semaphore directory, else RaDir.
std::string NodeDir();

}  // namespace moxi

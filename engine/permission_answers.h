#pragma once
// What a page learns when it asks navigator.permissions.query() about a permission: the
// program denies every permission request (web_policies.h), so the answer is "denied".
//
// The engine asks the program (query-permission-state) and is told "denied", but for the
// location, the camera and the microphone it tells the page "prompt" until the page has once
// been refused, so that a page can't learn whether the user said no; for notifications and
// push it does not ask at all. Here every answer is the same for every user and every site,
// so the true one gives nothing away: each frame gets a script, before any of its own, that
// makes the query's answer say "denied". A page that undoes it only gets the engine's answer.
#include "engine/page_scripts.h"

namespace vitrel {

// Once, right after the view is made.
void AnswerPermissionQueriesDenied(PageScripts& scripts);

}  // namespace vitrel

// Placing a host effect node under a timeline node.
#pragma once

#include "platform/des/des.h"

// Adds an effect node of class clsid as parent's last effect, from start to stop (seconds). When node is
// not null it receives the new node with a reference for the caller, or null when the node could not be
// made or attached.
void InsertTimelineEffect(IAMTimeline* timeline, IAMTimelineObj* parent, double start, double stop,
                          GUID clsid, IAMTimelineObj** node);

#pragma once

// Placeholder: system usage figures for the resource readouts.
class ResourceSampler
{
};

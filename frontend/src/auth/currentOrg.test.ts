import { describe, expect, it } from 'vitest';
import { ada, engines, looms, membership } from '../test/fixtures';
import { findCurrentOrg } from './currentOrg';

describe('findCurrentOrg', () => {
  it.each([
    {
      case: 'the matching membership',
      user: ada,
      memberships: [looms, engines],
      org: engines.organization,
    },
    {
      case: 'the first of two matches',
      user: ada,
      memberships: [membership('org-engines', 'First'), engines],
      org: membership('org-engines', 'First').organization,
    },
    { case: 'null when none matches', user: ada, memberships: [looms], org: null },
    { case: 'null without memberships', user: ada, memberships: [], org: null },
    { case: 'null without a user', user: null, memberships: [engines], org: null },
  ])('gives $case', ({ user, memberships, org }) => {
    expect(findCurrentOrg(user, memberships)).toEqual(org);
  });
});

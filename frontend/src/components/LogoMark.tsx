import type { SVGProps } from 'react';

/** The product's logo mark, drawn in the current text colour. */
export function LogoMark(props: SVGProps<SVGSVGElement>) {
  return (
    <svg viewBox="0 0 657 986" fill="currentColor" aria-hidden="true" {...props}>
      <path d="M328.5 0 468 140 328.5 280 189 140ZM0 986V330l328.5 300L657 330v656H517V640L328.5 812 140 640v346Z" />
    </svg>
  );
}

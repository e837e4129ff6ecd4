// The head of every page: title, optional lines around it, over the page's atmosphere band.
import type { HTMLAttributes, ReactNode } from 'react';
import { Heading } from './Heading';
import { joinClasses } from './joinClasses';

export type PageHeaderProps = Omit<HTMLAttributes<HTMLElement>, 'title'> & {
  title: ReactNode;
  description?: ReactNode;
  eyebrow?: ReactNode;
  breadcrumb?: ReactNode;
  titleActions?: ReactNode;
  toolbar?: ReactNode;
  /** Would name the document under a tool context; the application has none, so the document
   *  title stays the product name. */
  documentTitle?: string;
};

export function PageHeader({
  title, description, eyebrow, breadcrumb, titleActions, toolbar, documentTitle: _documentTitle, className, ...rest
}: PageHeaderProps) {
  return (
    <header data-page-atmosphere="" data-motion-block="" className={joinClasses('flex flex-col gap-2', className)} {...rest}>
      {breadcrumb}
      {eyebrow ? <p className="text-xs text-muted-foreground">{eyebrow}</p> : null}
      <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
        {/* Focus comes to the title when the page is shown, so that a screen reader names the
            page; Tab never stops here. */}
        <Heading level={1} tabIndex={-1} className="min-w-0 outline-none [overflow-wrap:anywhere]">
          {title}
        </Heading>
        {titleActions}
      </div>
      {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
      {toolbar}
    </header>
  );
}
PageHeader.displayName = 'PageHeader';
